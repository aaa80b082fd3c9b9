// Helpers useful for tests: temporary files and well-formed records with correct checksums.
#pragma once

#include "records.h"
#include "temp_dir.h"

namespace quarnel::test {

using test_support::hex;
using test_support::intelRecord;
using test_support::sRecord;
using test_support::TempDir;

}  // namespace quarnel::test

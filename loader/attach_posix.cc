/*
 * Runs attachImage and detachImage as the shared library's constructor and destructor.
 */
#include "attach.h"

namespace {

__attribute__((constructor)) void load() { quarnel::attachImage(); }
__attribute__((destructor)) void unload() { quarnel::detachImage(); }

}  // namespace

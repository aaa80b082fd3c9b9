// Paths between Qt's text and the system's own bytes, in which the split code and the settings
// store hold them.
#pragma once

#include <QString>

#include <string>

namespace varnick {

/// Returns `path`, in the system's bytes, as Qt's text.
QString fromLocalPath(const std::string& path);
/// Returns `path` in the system's bytes.
std::string toLocalPath(const QString& path);

}  // namespace varnick

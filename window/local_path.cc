/*
 * Uses Qt's file name encoding both ways, so the two functions mirror each other.
 */
#include "local_path.h"

#include <QFile>

namespace varnick {

QString fromLocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string toLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace varnick

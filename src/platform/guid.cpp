/*
 * Makes GUID text; QUuid writes lower-case digits, hence toUpper().
 */
#include "platform/guid.h"

#include <QUuid>

namespace orva {
QString newGuid() {
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}
}  // namespace orva

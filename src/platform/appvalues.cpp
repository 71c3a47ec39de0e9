#include "platform/appvalues.h"

#include <QFileInfo>
#include <QSettings>

namespace orva {

namespace {
QSettings& store() {
    // QSettings fixes its paths at first use; one instance per process keeps it coherent.
    static QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zelk"),
                       QStringLiteral("Ledgerwell Management"));
    return s;
}
}  // namespace

QString readAppValue(const QString& name) {
    QSettings& s = store();
    s.sync();  // another program may have changed the file since
    return s.value(name).toString();
}

bool writeAppValue(const QString& name, const QString& value) {
    QSettings& s = store();
    s.setValue(name, value);
    s.sync();
    return s.status() == QSettings::NoError;
}

}  // namespace orva

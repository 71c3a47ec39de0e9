#pragma once
// The helper's one small window. It runs the check once it is on screen, and 100 ms after
// the check it starts the companion program when the check had to act (or could not
// check), then ends the program. It takes no input.

#include "sslsetup/sslcheck.h"

#include <QTimer>
#include <QWidget>

namespace orva::sslsetup {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The companion program is looked for in `helperDirectory`.
    TForm1(const SslCheckInputs& inputs, const QString& helperDirectory, QWidget* parent = nullptr);

    void FormActivate();
    void Timer1Timer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void activateOnce();

    SslCheckInputs m_inputs;
    QString m_helperDirectory;
    QTimer m_Timer1;
    bool m_providerAdded = true;
    QString m_companion;
    bool m_activated = false;
};

}  // namespace orva::sslsetup

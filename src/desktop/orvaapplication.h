#pragma once
// The application object of the desktop program. An exception that leaves an event
// handler would end the program; here it is written to the firm's error log instead, as
// the product does with every exception nothing else catches.

#include <QApplication>
#include <functional>

namespace orva::desktop {

class OrvaApplication : public QApplication {
    Q_OBJECT
public:
    OrvaApplication(int& argc, char** argv);

    void setExceptionHandler(std::function<void(const QString&)> handler) {
        m_handler = std::move(handler);
    }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const QString&)> m_handler;
};

}  // namespace orva::desktop

/*
 * Keeps an error's text both as a QString and as UTF-8 bytes for what(), and turns caught
 * exceptions back into text.
 */
#include "platform/error.h"

#include <exception>

namespace orva {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString()),
      m_message(message),
      m_what(message.toStdString()) {}

void Error::setMessage(const QString& message) {
    m_message = message;
    // Invalidates pointers that what() returned earlier.
    m_what = message.toStdString();
}

QString errorText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

QString currentErrorText() {
    try {
        // Rethrows the exception being handled to learn its type; with none active this ends the
        // program.
        throw;
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace orva

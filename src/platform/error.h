#pragma once
// The one error type of the program. Everything below the engine's named operations
// reports a failure by throwing an Error (or a subclass that adds what callers act on,
// such as a database error number); its message is written for the user, since it may end
// up in a message box or the firm's error log unchanged. See "Errors" in README.md for
// what throws, what returns a value and what reaches the prompter.

#include <QString>
#include <stdexcept>

namespace orva {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);

    QString message() const { return m_message; }
    // Callers that add context in front of a lower layer's text, or rewrite it.
    void setMessage(const QString& message);

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// The text of any exception: an Error's message, otherwise what() read as UTF-8 (the
// standard library's and Qt's messages are ASCII).
QString errorText(const std::exception& e);
// For a `catch (...)`: the text of the exception being handled, "Unknown error" for one
// that is not a std::exception. Only valid inside a handler.
QString currentErrorText();

}  // namespace orva

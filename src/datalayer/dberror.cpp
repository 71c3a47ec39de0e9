#include "datalayer/dberror.h"

namespace orva::lw {

EDatabaseError::EDatabaseError(int number, const QString& message)
    : std::runtime_error(message.toStdString()),
      m_number(number),
      m_message(message),
      m_what(message.toStdString()) {}

void EDatabaseError::setMessage(const QString& message) {
    m_message = message;
    m_what = message.toStdString();
}

}  // namespace orva::lw

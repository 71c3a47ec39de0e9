/*
 * Defines the logging category that the lookup model's warnings use.
 */
#include "ui/logging.h"

Q_LOGGING_CATEGORY(lcUi, "orva.ui")

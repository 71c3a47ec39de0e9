/*
 * Defines the logging category for the set-up helper's messages.
 */
#include "sslsetup/logging.h"

Q_LOGGING_CATEGORY(lcSslSetup, "orva.sslsetup")

/*
 * Defines the logging category shared by the synchronisation code.
 */
#include "sync/logging.h"

Q_LOGGING_CATEGORY(lcSync, "orva.sync")

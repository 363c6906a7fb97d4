/*
 * Defines the shared globals with their start values: no logger and tracking off.
 */
#include "common/Globals.h"

namespace qen {

TLoggerFile* Logger = nullptr;
std::mutex SchemaParseLock;
std::atomic<bool> TrackingEnabled{false};
int DisplayDecimals = 0;
thread_local std::string LogFileSuffix;

}  // namespace qen

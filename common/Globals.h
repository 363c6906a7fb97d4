// Process-wide variables of the shared services.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace qen {

class TLoggerFile;  // common/Logger.h

// The process's logger; created and freed by the wizard's main unit. May be
// null (in tests, before start-up): callers check before logging.
extern TLoggerFile* Logger;

// Serialises the parsing of XML schemas across the process.
extern std::mutex SchemaParseLock;

// Tracking entries are written only while this is true; nothing sets it.
extern std::atomic<bool> TrackingEnabled;

// Number of decimals of the display patterns (its absolute value is used).
extern int DisplayDecimals;

// When a thread sets it, that thread's log entries go to files with a third
// name part. Nothing in the system sets it.
extern thread_local std::string LogFileSuffix;

// Writes a tracking entry when tracking is on (implemented with the logger).
void LogTracking(const std::string& text);

}  // namespace qen

/*
 * Keeps the cancel flag in force on each thread in a thread-local pointer. Each CancelScope saves
 * the pointer it found and restores it when it ends, so scopes on a thread must end in reverse
 * order of creation.
 */
#include "platform/db/Cancel.h"

namespace qen::db {

namespace {
thread_local const std::atomic<bool>* tCancel = nullptr;
}  // namespace

CancelScope::CancelScope(const std::atomic<bool>* ACancel) noexcept : FOuter(tCancel) { tCancel = ACancel; }

CancelScope::~CancelScope() { tCancel = FOuter; }

const std::atomic<bool>* CurrentCancel() noexcept { return tCancel; }

bool CancelRequested() noexcept { return tCancel && tCancel->load(); }

}  // namespace qen::db

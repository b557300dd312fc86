// SPDX-License-Identifier: MIT
#pragma once

namespace tessel {

struct AppHooks;

/// Fills the store's hooks for compositions: transfers into Out, the queue state after transfers, and the
/// nickname "me" among the user's own addresses. Safe to call more than once.
void InstallComposeHooks();

/// Fills the application's hooks that belong to composing: the queue state at start-up, the drop-file
/// sender's queueing, and writing the recipient list and closing the address book at stop.
void FillComposeAppHooks(AppHooks& hooks);

}  // namespace tessel

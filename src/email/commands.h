#pragma once
// The mail commands: sender settings and test mail, completion mails, the
// inbox check, the inbound settings and the mail session queue. Mail runs
// on this machine also in remote mode.

#include "command_registry/binder.h"
#include "core/result.h"
#include "email/sender_settings.h"

namespace tolvex::email {

Status register_email(command_registry::Binder& binder, EmailDeps deps);

}  // namespace tolvex::email

#include "types/email_settings.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<EmailSenderSettings>::schema() {
  using R = EmailSenderSettings;
  static const RecordSchema schema = make_record_schema<R>(
      "EmailSenderSettings", {
                                 field<&R::enabled>("enabled"),
                                 field<&R::provider>("provider"),
                                 field<&R::sender_email>("senderEmail"),
                                 field<&R::sender_name>("senderName"),
                                 field<&R::smtp_host>("smtpHost"),
                                 field<&R::smtp_port>("smtpPort"),
                                 field<&R::security>("security"),
                                 field<&R::username>("username"),
                                 field<&R::recipient_email>("recipientEmail"),
                             });
  return schema;
}

const RecordSchema& RecordTraits<EmailInboundSettings>::schema() {
  using R = EmailInboundSettings;
  static const RecordSchema schema = make_record_schema<R>(
      "EmailInboundSettings", {
                                  field<&R::enabled>("enabled"),
                                  field<&R::provider>("provider"),
                                  field<&R::imap_host>("imapHost"),
                                  field<&R::imap_port>("imapPort"),
                                  field<&R::security>("security"),
                                  field<&R::username>("username"),
                                  field<&R::mailbox_folder>("mailboxFolder"),
                                  field<&R::allowed_senders>("allowedSenders"),
                                  field<&R::poll_interval_seconds>("pollIntervalSeconds"),
                                  field<&R::read_only_mode>("readOnlyMode"),
                                  field<&R::action_window_hours>("actionWindowHours"),
                                  field<&R::debug_storage_enabled>("debugStorageEnabled"),
                              });
  return schema;
}

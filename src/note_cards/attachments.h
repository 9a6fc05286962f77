#pragma once
// A card's images: attachment inputs from the page (Base64 "data:" URLs,
// paths, "file://" URIs, "asset://localhost" URLs, references to the card's
// own attachments) turned into files in {project}/assets/{card id}/ and the
// card's attachment list.
//
//   auto m = TRY(note_cards::materialize_attachments(project, id, inputs, card.attachments));
//   card.attachments = m.attachments;
//   TRY(write_note_card(...));
//   TRY(note_cards::remove_unused_attachment_files(project, id, m.names_in_use));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "note_cards/store.h"

namespace tolvex::note_cards {

inline constexpr std::uint64_t kMaxAttachmentBytes = 20971520;

struct MaterializedAttachments {
  std::vector<NoteCardAttachment> attachments;
  // The stored names the list refers to; none when the inputs were absent
  // (nothing is to be cleaned up then).
  std::optional<std::set<std::string>> names_in_use;
};

// Keeps the existing attachments the inputs still name and stores the new
// ones. Absent inputs keep the list as it is and touch nothing. Files of
// attachments that dropped out stay until remove_unused_attachment_files,
// which the caller runs once the card that no longer names them is written.
Result<MaterializedAttachments> materialize_attachments(const std::filesystem::path& project_dir,
                                                        std::string_view card_id,
                                                        const std::optional<std::vector<std::string>>& inputs,
                                                        const std::vector<NoteCardAttachment>& existing);

// Deletes the regular files of {project}/assets/{card id} that are not in
// use, then the folder when nothing is left in it.
Status remove_unused_attachment_files(const std::filesystem::path& project_dir, std::string_view card_id,
                                      const std::set<std::string>& names_in_use);

std::string_view extension_from_content_type(std::string_view content_type);

namespace test_hooks {
// New attachments take these ids, in order, before drawing random ones.
void use_attachment_ids(std::vector<std::string> ids);
}  // namespace test_hooks

}  // namespace tolvex::note_cards

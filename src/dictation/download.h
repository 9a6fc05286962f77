#pragma once
// Fetching a model file into place: streamed into "<file>.partial", checked
// against the catalogue's SHA-256, fsync'd and renamed. Progress and the
// outcome reach the page as "dictation-download" events.
//
//   DictationModelStatus now = TRY(download_model(models, id));  // "downloading" or "ready"

#include <memory>
#include <string>

#include "core/deadline.h"
#include "core/result.h"
#include "dictation/dictation.h"

namespace tolvex::dictation {

inline constexpr core::NamedTimeout kModelConnectTimeout{"dictation model connect", std::chrono::seconds(10)};
// A download slower than 1 KiB/s for this long fails; a large model on a slow
// but moving link still completes.
inline constexpr core::NamedTimeout kModelLowSpeedWindow{"dictation model low speed", std::chrono::seconds(60)};
inline constexpr long kModelLowSpeedBytes = 1024;

// Starts a download of id unless its file is there or it is downloading
// already; answers the status then. A download of another model is cancelled.
Result<DictationModelStatus> download_model(const std::shared_ptr<const DictationModels>& models,
                                            const std::string& id);

// Stops any download, removes id's partial file and answers id's status.
Result<DictationModelStatus> cancel_download(const DictationModels& models, const std::string& id);

// At exit: stops a running download and removes its partial file.
void abort_download(const DictationModels& models);

}  // namespace tolvex::dictation

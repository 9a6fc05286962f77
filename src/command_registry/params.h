#pragma once
// Reading command parameters goes through the record layer (types/json_io.h),
// which writes the answer texts the front end sees:
//   invalid args `{key}` for command `{command}`: {cause}
// where the cause is "command {command} missing required key {key}", a JSON
// reader message ("invalid type: integer `5`, expected a string", "missing
// field `id`"), or, for a bytes payload, "command {command} expected a value
// for key {key} but the IPC call used a bytes payload".
//
// Any type with a codec can be a parameter: strings, booleans, integers,
// doubles, nlohmann::json, std::optional, std::vector, enumerations and the
// records of the subsystems.

#include "types/json_io.h"

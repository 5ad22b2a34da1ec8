// What a file is, by its first bytes or by its name: the one table of signatures and of
// extensions that the uploads, the inline previews and the opening of local files read,
// each keeping to the types it serves.
#pragma once

#include <cstddef>
#include <string_view>

namespace app::chat::file_types {

// Which media types a reader takes; the others are passed over as if unknown.
using Wanted = bool (*)(std::string_view type);
inline bool any_type(std::string_view) { return true; }

// Enough leading bytes for every signature.
inline constexpr std::size_t kHeadBytes = 24;

// The first wanted type whose signature `head` starts with, in a fixed order; empty
// when none does.
std::string_view by_content(std::string_view head, Wanted wanted = any_type);

// The wanted type named by the text after the last "." of `name` (the whole text when it
// holds none), ASCII case ignored; empty when it names none. A "." in a folder name
// counts: pass the file name alone to judge by the file's own extension.
std::string_view by_extension(std::string_view name, Wanted wanted = any_type);

bool is_image_audio_or_video(std::string_view type);

// Whether the desktop shows a file of this type in a viewer (images, audio, video, PDF,
// plain text) rather than handing it to something that runs what it holds: a launcher,
// an installer, an interpreter, a browser running a page's or an SVG's scripts.
bool opens_in_viewer(std::string_view type);

}  // namespace app::chat::file_types

// SPDX-License-Identifier: GPL-3.0-or-later
// The live page: its HTML, script and style, served by the program itself
// (the laboratory network has no internet: nothing is fetched from
// elsewhere). The script draws the k-T curve on a canvas as it grows, in the
// main window's plot types and colours, from the stream at /api/live; every
// text from the run is put in as text, never as markup.
#pragma once

#include <string>

namespace quirel::web {

// keyQuery: "?key=..." in network mode (the page's own files need it too),
// empty otherwise.
std::string Page_Html(const std::string& keyQuery);
const std::string& Page_Script();
const std::string& Page_Style();
// The page's icon (SVG), so that the browser's asking for one finds it.
const std::string& Page_Icon();

}  // namespace quirel::web

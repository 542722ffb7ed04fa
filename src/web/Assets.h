#pragma once
// The page's style and script, built into the program: the pages load
// nothing from elsewhere, and the content security policy allows no inline code.

#include <string_view>

std::string_view StyleSheet();
std::string_view PageScript();

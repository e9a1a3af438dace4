#pragma once

namespace tolva::UnicodeClasses {

// A letter, mark or number of any script, as the Unicode categories L*, M* and N*
// define them: what names (of files, programs) are safely made of.
bool isLetterMarkOrDigit(char32_t c);

} // namespace tolva::UnicodeClasses

#ifndef CODECS_GEO_FAST_FASTTEXT_H
#define CODECS_GEO_FAST_FASTTEXT_H

// The fixed-column fields of Fast-L7A header records: labels found at
// their columns whatever their letter case, values cut out of their columns
// and read as numbers the way a C conversion reads them, whatever the
// locale.

#include <string>

// The width bytes of the record from position (cut at a zero byte), with
// trailing blanks removed when trim is set; empty for a negative position
// or a width below 1.
std::string fastField(const std::string& record, int position, int width, bool trim = true);
// Whether the label stands at position, compared without regard to case.
bool fastLabelAt(const std::string& record, int position, const std::string& label);
// The leading integer or number of a field (blanks first skipped); 0 when it
// has none, or an integer beyond the int range.
int fastInteger(const std::string& field);
double fastReal(const std::string& field);
// The band codes of a text ('1' to '5', '7', '8', 'H' and 'L'), each once, in
// the order of their first appearance.
std::string keepBandCodes(const std::string& text);

#endif

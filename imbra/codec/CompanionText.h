#ifndef IMBRA_CODEC_COMPANIONTEXT_H
#define IMBRA_CODEC_COMPANIONTEXT_H

// Text helpers of the companion-file readers. Every text they walk is a
// terminated buffer; lines are copied into bounded buffers.

// The start of the next line: the position after the first line feed (or,
// when there is none, the first carriage return) and after any further run
// of line feeds and carriage returns. Null when the text has neither.
const char* nextTextLine(const char* text);

// Copies the line at the cursor, without its carriage returns, into line
// (room bytes, terminator included; a longer line is cut, and the rest of it
// skipped) and moves the cursor past the line feed. False when the cursor is
// null or at the end of the text.
bool readTextLine(const char*& cursor, char* line, int room);

// Reads a decimal number the way a C "%lf" conversion does (leading white
// space skipped), but always with "." as the decimal mark, whatever the
// locale. Only finite values are accepted. On success the cursor moves past
// the number.
bool readTextDouble(const char*& cursor, double& value);

// Reads a decimal integer the way a C "%d" conversion does (leading white
// space skipped, an optional sign), refusing a value outside the int range.
// On success the cursor moves past the number.
bool readTextInteger(const char*& cursor, int& value);

// Reads a word the way a C "%s" conversion does (leading white space
// skipped, then everything up to the next white space), keeping at most
// room - 1 characters and a terminator in word; the rest of a longer word is
// passed over. False when no word follows. On success the cursor moves past
// the whole word.
bool readTextWord(const char*& cursor, char* word, int room);

#endif

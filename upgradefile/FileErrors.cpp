#include "FileErrors.h"

namespace KelmorToolSet {

const char* const kCannotOpenFile = "error: Cannot Open File";
// "Error: cannot open the input file" in the GBK (code page 936) encoding, as the original
// tool wrote it; the window converts it for display.
const char* const kCannotWriteFileGbk =
    "\xB3\xF6\xB4\xED\xA3\xBA\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCA\xE4\xC8\xEB\xCE\xC4\xBC\xFE";
const char* const kArgumentLength = "error argument length";
const char* const kArgumentDataType = "error argument DataType";
const char* const kFileHasBeenAdded = "File has been added";
const char* const kInvalidRs232File = "Invalid Rs232 File";

}  // namespace KelmorToolSet

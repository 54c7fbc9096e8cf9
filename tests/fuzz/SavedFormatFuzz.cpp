// libFuzzer target: the saved forced-type record over arbitrary bytes. The input is a heap copy of
// exactly its size, so AddressSanitizer reports any read past it; a record that reads back must
// write back to the same bytes it was read from.
#include "SavedFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t cbData)
{
    std::vector<uint8_t> input(pData, pData + cbData);
    SavedMediaType mt;
    size_t cbUsed = 0;
    if (DecodeSavedFormat(input.data(), input.size(), &mt, &cbUsed) != SavedFormatResult::Ok)
        return 0;
    if (cbUsed > cbData || mt.format.size() > SAVED_FORMAT_MAX_BLOCK)
        std::abort();
    std::vector<uint8_t> again;
    if (!EncodeSavedFormat(mt, &again) || again.size() != cbUsed || std::memcmp(again.data(), pData, cbUsed) != 0)
        std::abort();
    return 0;
}

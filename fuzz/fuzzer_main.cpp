// The libFuzzer entry point of one target; KROMO_FUZZ_ENTRY names its function in entries.h.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KROMO_FUZZ_ENTRY(data, size);
    return 0;
}

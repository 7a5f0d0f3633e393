#include "engine/net/Sha256.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

// Digests of FIPS 180-4's examples and of inputs that end on each side of a block's length field, fed in pieces
// that straddle the 64-byte blocks.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
            Sha256 sha;
            for (size_t at = 0; at < c.input.size(); at += piece)
                sha.update(c.input.data() + at, std::min(piece, c.input.size() - at));
            EXPECT_EQ(sha.finishHex(), c.digest) << c.input.size() << " bytes in pieces of " << piece;
        }
    }
}

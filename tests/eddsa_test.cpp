/*
 * Checks kel's EdDSA key generation, signing and checking against stored vectors and against
 * points and scalars built with libsodium. The vectors are read once for the suite, stay hex text,
 * and are decoded by the tests that use them. The first tests reproduce the stored keys and
 * signatures; the others alter a valid signature, or build one by curve arithmetic, and state
 * whether the check must accept it. Signatures are 64 bytes, R in bytes 0 to 31 and S in bytes 32
 * to 63, both little-endian, and the tests index into them on that basis.
 */
#include "protocol/eddsa.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/digest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Point = std::array<uint8_t, 32>;
using SignatureBytes = std::array<uint8_t, 64>;

// One vector, kept as the strings read from the file. A key absent from the file leaves its field
// empty; an empty messageHex is also how the empty message is written.
struct KnownAnswer {
    std::string seedText;
    std::string seedHex;
    std::string publicHex;
    std::string messageHex;
    std::string signatureHex;
};

// Decodes strictly: no separator characters are ignored, so a stray character or an odd digit
// count is reported as a test failure. The failures are non-fatal, so the caller still gets
// whatever was decoded.
Bytes fromHex(const std::string& hex) {
    if (hex.empty()) return {};
    Bytes out(hex.size() / 2);
    size_t written = 0;
    EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &written, nullptr), 0) << hex;
    EXPECT_EQ(written * 2, hex.size()) << hex;
    out.resize(written);
    return out;
}

// Decodes to exactly N bytes. A wrong length fails the test but does not stop it, so the copy is
// bounded by the shorter size: short input is padded with zeros, long input is cut.
template <size_t N>
std::array<uint8_t, N> fixedFromHex(const std::string& hex) {
    const Bytes bytes = fromHex(hex);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N) << hex;
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The file holds one "key": "value" pair a line; each vector starts with seed_text.
std::vector<KnownAnswer> loadKnownAnswers() {
    // A file that cannot be opened gives an empty list, not an error, which is why the tests that
    // loop over the vectors first assert that there are some.
    std::ifstream in(std::string(KEL_TESTDATA_DIR) + "/eddsa_blake2b_vectors.json");
    std::vector<KnownAnswer> answers;
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('"');
        const size_t separator = line.find("\": \"");
        const size_t close = line.rfind('"');
        // The separator is four characters, so the value starts at separator + 4. In
        // "message_hex": "" the separator is at 12 and the last quote at 16, which passes and
        // gives an empty value; a line without a closing quote after the value's opening one is
        // skipped.
        if (open == std::string::npos || separator == std::string::npos || close < separator + 4) continue;
        const std::string key = line.substr(open + 1, separator - open - 1);
        const std::string value = line.substr(separator + 4, close - separator - 4);
        // Opening a new entry comes before the guard below, so pairs ahead of the first seed_text
        // are dropped and later ones go to the newest entry.
        if (key == "seed_text") answers.emplace_back();
        if (answers.empty()) continue;
        KnownAnswer& answer = answers.back();
        if (key == "seed_text") answer.seedText = value;
        else if (key == "seed_hex") answer.seedHex = value;
        else if (key == "public_hex") answer.publicHex = value;
        else if (key == "message_hex") answer.messageHex = value;
        else if (key == "signature_hex") answer.signatureHex = value;
    }
    return answers;
}

// The group order L, little-endian.
const Point kOrder = fixedFromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// Multiplies the base point by the scalar without clamping, so that S is used exactly as the
// signature holds it. libsodium reports failure when the result is the neutral point, as for
// scalar 0; the fallback Point{1} is that point's encoding, y = 1.
Point baseTimes(const uint8_t scalar[32]) {
    Point out{};
    if (crypto_scalarmult_ed25519_base_noclamp(out.data(), scalar) != 0) out = Point{1};
    return out;
}

// Adds two encoded points. libsodium refuses an encoding that is not on the curve, which fails the
// test here, so callers must pass only points that are.
Point pointSum(const Point& p, const Point& q) {
    Point out{};
    EXPECT_EQ(crypto_core_ed25519_add(out.data(), p.data(), q.data()), 0);
    return out;
}

class EddsaTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, with the crypto library initialised ahead of
    // everything the tests ask of it.
    static void SetUpTestSuite() {
        ASSERT_TRUE(kel::initCrypto());
        answers_ = loadKnownAnswers();
    }

    static const std::vector<KnownAnswer>& answers() { return answers_; }

    // A fresh random key pair: {secret key, public key}.
    static std::pair<std::array<uint8_t, 64>, Point> randomKeyPair() {
        // The seed serves one call only, as eddsaKeyPair wipes the buffer it is given.
        uint8_t seed[32];
        randombytes_buf(seed, sizeof seed);
        std::array<uint8_t, 64> secretKey{};
        Point publicKey{};
        kel::eddsaKeyPair(secretKey.data(), publicKey.data(), seed);
        return {secretKey, publicKey};
    }

private:
    static inline std::vector<KnownAnswer> answers_;
};

TEST_F(EddsaTest, KnownAnswerFileIsReadable) {
    ASSERT_GE(answers().size(), 10u) << "no vectors read from " << KEL_TESTDATA_DIR;
    for (const KnownAnswer& answer : answers()) {
        // Two hex digits a byte: 64 for a 32-byte seed or public key, 128 for a signature. This
        // also finds a key missing from a vector, since its field would be empty.
        EXPECT_EQ(answer.seedHex.size(), 64u) << answer.seedText;
        EXPECT_EQ(answer.publicHex.size(), 64u) << answer.seedText;
        EXPECT_EQ(answer.signatureHex.size(), 128u) << answer.seedText;
    }
}

TEST_F(EddsaTest, ReproducesMonocypherKeysAndSignatures) {
    ASSERT_FALSE(answers().empty());
    for (const KnownAnswer& answer : answers()) {
        SCOPED_TRACE(answer.seedText + " / " + answer.messageHex);
        const kel::Digest digest = kel::blake2b256(answer.seedText.data(), answer.seedText.size());
        EXPECT_EQ(kel::toHex(digest.data(), digest.size()), answer.seedHex);

        // A copy, because the key pair call clears its seed argument and the digest must stay as
        // computed.
        std::array<uint8_t, 32> seed = digest;
        std::array<uint8_t, 64> secretKey{};
        Point publicKey{};
        kel::eddsaKeyPair(secretKey.data(), publicKey.data(), seed.data());
        EXPECT_EQ(seed, (std::array<uint8_t, 32>{})) << "the seed must be wiped";
        EXPECT_EQ(kel::toHex(publicKey.data(), publicKey.size()), answer.publicHex);
        // The secret key is the seed followed by the public key; CheckIgnoresSmallOrderParts
        // relies on this layout when it replaces the second half.
        EXPECT_EQ(kel::toHex(secretKey.data(), 32), answer.seedHex);
        EXPECT_EQ(kel::toHex(secretKey.data() + 32, 32), answer.publicHex);

        const Bytes message = fromHex(answer.messageHex);
        SignatureBytes signature{};
        kel::eddsaSign(signature.data(), secretKey.data(), message.data(), message.size());
        EXPECT_EQ(kel::toHex(signature.data(), signature.size()), answer.signatureHex);
    }
}

TEST_F(EddsaTest, KnownSignaturesCheckButAreNotEd25519) {
    ASSERT_FALSE(answers().empty());
    for (const KnownAnswer& answer : answers()) {
        SCOPED_TRACE(answer.seedText + " / " + answer.messageHex);
        const Point publicKey = fixedFromHex<32>(answer.publicHex);
        const SignatureBytes signature = fixedFromHex<64>(answer.signatureHex);
        const Bytes message = fromHex(answer.messageHex);
        EXPECT_TRUE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
        // libsodium returns 0 for a valid signature. Its Ed25519 hashes with SHA-512, so it must
        // refuse signatures made with BLAKE2b even though the curve is the same.
        EXPECT_NE(crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()), 0);
    }
}

TEST_F(EddsaTest, AnyFlippedBitFailsTheCheck) {
    enum class Part { Message, Signature, PublicKey };
    struct Flip {
        const char* name;
        Part part;
        size_t byte;
        uint8_t mask;
    };
    // The sign of x is the top bit of an encoded point, hence byte 31 with mask 0x80. The S flip
    // in byte 63 keeps S in range: a top byte of 0x05 becomes 0x0d, still under L's 0x10, so the
    // equation has to refuse it and not the range check.
    static const Flip kFlips[] = {
        {"first message byte", Part::Message, 0, 0x01},
        {"R low bit", Part::Signature, 0, 0x01},
        {"R middle", Part::Signature, 17, 0x20},
        {"R sign of x", Part::Signature, 31, 0x80},
        {"S low bit", Part::Signature, 32, 0x01},
        {"S middle", Part::Signature, 47, 0x08},
        {"S high bit below L", Part::Signature, 63, 0x08},
        {"public key low bit", Part::PublicKey, 0, 0x01},
        {"public key middle", Part::PublicKey, 20, 0x40},
        {"public key sign of x", Part::PublicKey, 31, 0x80},
    };
    ASSERT_FALSE(answers().empty());
    for (const KnownAnswer& answer : answers()) {
        for (const Flip& flip : kFlips) {
            SCOPED_TRACE(answer.seedText + " / " + answer.messageHex + ": " + flip.name);
            // Decoded afresh for each flip, so that every case differs from the valid vector by
            // one change alone.
            Point publicKey = fixedFromHex<32>(answer.publicHex);
            SignatureBytes signature = fixedFromHex<64>(answer.signatureHex);
            Bytes message = fromHex(answer.messageHex);
            if (flip.part == Part::Message) {
                if (message.empty()) message.push_back(0);  // an empty message gains a byte instead
                else message[flip.byte] ^= flip.mask;
            }
            if (flip.part == Part::Signature) signature[flip.byte] ^= flip.mask;
            if (flip.part == Part::PublicKey) publicKey[flip.byte] ^= flip.mask;
            EXPECT_FALSE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
        }
    }
}

// S + L multiplies the base point to the same R, so only the range check on S refuses it.
TEST_F(EddsaTest, NonCanonicalSFailsTheCheck) {
    ASSERT_FALSE(answers().empty());
    for (const KnownAnswer& answer : answers()) {
        SCOPED_TRACE(answer.seedText + " / " + answer.messageHex);
        const Point publicKey = fixedFromHex<32>(answer.publicHex);
        SignatureBytes signature = fixedFromHex<64>(answer.signatureHex);
        const Bytes message = fromHex(answer.messageHex);
        // Taken before the loop below overwrites S in place.
        const Point sB = baseTimes(signature.data() + 32);
        unsigned carry = 0;
        // Adds L byte by byte from the least significant end: 0xf0 + 0xed is 0x1dd, so 0xdd is
        // stored and 1 is carried.
        for (size_t i = 0; i < 32; ++i) {
            const unsigned sum = signature[32 + i] + kOrder[i] + carry;
            signature[32 + i] = static_cast<uint8_t>(sum);
            carry = sum >> 8;
        }
        // S is below L and L is below 2^253, so the sum fits in 32 bytes. A carry out would mean
        // the stored S was not in range to begin with.
        ASSERT_EQ(carry, 0u);
        // Shows that the altered S still satisfies the equation; without this, the refusal below
        // could come from a mistake in the addition.
        ASSERT_EQ(baseTimes(signature.data() + 32), sB);
        EXPECT_FALSE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
    }
}

TEST_F(EddsaTest, RandomKeysSignAndCheck) {
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        auto [secretKey, publicKey] = randomKeyPair();
        // Lengths run from 0 to 199, so the empty message can come up too.
        Bytes message(randombytes_uniform(200));
        if (!message.empty()) randombytes_buf(message.data(), message.size());

        SignatureBytes signature{};
        kel::eddsaSign(signature.data(), secretKey.data(), message.data(), message.size());
        ASSERT_TRUE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
        SignatureBytes again{};
        kel::eddsaSign(again.data(), secretKey.data(), message.data(), message.size());
        EXPECT_EQ(again, signature) << "signing must be deterministic";

        // The added length alone must break the signature, so it does not matter that the byte
        // wraps after round 255.
        message.push_back(static_cast<uint8_t>(round));
        EXPECT_FALSE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
    }
}

// The check is cofactored, as Monocypher 4's: [8](S*B - R) == k * [8]A. Points of small order
// (whatever their encoding) therefore count as the neutral point, while an encoding that is not
// on the curve is refused. This also covers S = 0 and k * [8]A being the neutral point.
TEST_F(EddsaTest, CheckIgnoresSmallOrderParts) {
    // onCurve says whether the encoding decodes to a point, and is also the result expected of the
    // check when the encoding is the public key.
    struct Case {
        const char* name;
        const char* hex;
        bool onCurve;
    };
    // With p = 2^255 - 19, p itself would start with byte ed. So ee...7f is p + 1, another
    // spelling of y = 1, and ec...7f is p - 1, that is y = -1, the point of order 2.
    static const Case kCases[] = {
        {"neutral", "0100000000000000000000000000000000000000000000000000000000000000", true},
        {"neutral as y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
        {"neutral with the sign bit", "0100000000000000000000000000000000000000000000000000000000000080", true},
        {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
        {"order 4", "0000000000000000000000000000000000000000000000000000000000000000", true},
        {"order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true},
        {"y = 2, off the curve", "0200000000000000000000000000000000000000000000000000000000000000", false},
    };
    const Bytes message = {'k', 'e', 'l'};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Point smallPoint = fixedFromHex<32>(c.hex);

        // A small-order public key: any R = S*B (+ a small-order part) passes, for any S.
        for (bool zeroS : {true, false}) {
            SignatureBytes signature{};
            // The random scalar is below L, so the range check on S plays no part in the result.
            // Otherwise S stays 0 from the initialiser.
            if (!zeroS) crypto_core_ed25519_scalar_random(signature.data() + 32);
            const Point sB = baseTimes(signature.data() + 32);
            Point R = sB;
            // An off-curve encoding cannot be added, so R stays S*B there and the public key is
            // the only thing wrong.
            if (c.onCurve) R = pointSum(sB, smallPoint);
            std::copy(R.begin(), R.end(), signature.begin());
            EXPECT_EQ(kel::eddsaCheck(signature.data(), smallPoint.data(), message.data(), message.size()), c.onCurve)
                << "S = 0: " << zeroS;
            // R one base point away is wrong whatever the public key.
            const Point wrongR = pointSum(R, baseTimes(Point{1}.data()));
            std::copy(wrongR.begin(), wrongR.end(), signature.begin());
            EXPECT_FALSE(kel::eddsaCheck(signature.data(), smallPoint.data(), message.data(), message.size()));
        }
        if (!c.onCurve) {
            const auto [secretKey, publicKey] = randomKeyPair();
            SignatureBytes signature{};
            kel::eddsaSign(signature.data(), secretKey.data(), message.data(), message.size());
            // The same encoding is now tried as R, under an ordinary key. The case ends after
            // that, since no mixed key can be formed from it.
            std::copy(smallPoint.begin(), smallPoint.end(), signature.begin());
            EXPECT_FALSE(kel::eddsaCheck(signature.data(), publicKey.data(), message.data(), message.size()));
            continue;
        }

        // A public key with a small-order part: every signature made for it passes (a cofactorless
        // check would refuse those whose k is not a multiple of the part's order).
        for (int round = 0; round < 16; ++round) {
            auto [secretKey, publicKey] = randomKeyPair();
            const Point mixed = pointSum(publicKey, smallPoint);
            // k is a hash that includes the public key. Signer and check must therefore use the
            // same one, so the mixed key replaces the public half of the secret key; the seed half
            // still determines the secret scalar.
            std::copy(mixed.begin(), mixed.end(), secretKey.begin() + 32);
            const Bytes text = {static_cast<uint8_t>(round)};
            SignatureBytes signature{};
            kel::eddsaSign(signature.data(), secretKey.data(), text.data(), text.size());
            EXPECT_TRUE(kel::eddsaCheck(signature.data(), mixed.data(), text.data(), text.size())) << round;
        }
    }
}

}  // namespace

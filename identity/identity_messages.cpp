#include "identity/identity_messages.h"

namespace kel {

void write(Writer& out, const IdentityChallenge& m) { out.writeString(m.challenge, IdentityChallenge::kMax); }
void read(MessageReader& in, IdentityChallenge& m) { m.challenge = in.readString(IdentityChallenge::kMax); }

void write(Writer& out, const IdentitySignature& m) { out.writeString(m.signatureHex, IdentitySignature::kCap); }
void read(MessageReader& in, IdentitySignature& m) { m.signatureHex = in.readString(IdentitySignature::kCap); }

}  // namespace kel

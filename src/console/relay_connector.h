#pragma once

#include <QLatin1String>
#include <QString>

// The 32 characters of an invite code: digits and capital letters without I, L, O and U,
// which read too much like 1, 1, 0 and V. The cloud service issues codes from it and the
// guest side checks typed codes against it.
inline constexpr QLatin1String kInviteCodeAlphabet("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
inline constexpr int kInviteCodeLength = 12;

// The invite code in its 12-character form, or an empty string when the text is not an
// invite code. Accepts the code with or without "-" and blanks, in any case, with the
// look-alike letters I, L and O for 1, 1 and 0, or as an invite link whose last path
// section is the code (a query, a fragment and trailing slashes are ignored).
QString normalizeInviteCode(const QString &text);

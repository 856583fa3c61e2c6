// The version text, made from the revision text and the feature release
// when the program is built: major from the revision text plus one, the
// feature release, then the minor revision less the feature level.
#pragma once

// The decimal number text begins with, read as atoi reads it: blanks
// skipped, a sign, the digits; 0 for none.
constexpr int leading_number(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int n = 0;
    while (*text >= '0' && *text <= '9') n = n * 10 + (*text++ - '0');
    return negative ? -n : n;
}

// The number after the first c of text (as atoi reads it), 0 when text has none.
constexpr int number_after(const char* text, char c) {
    while (*text && *text != c) ++text;
    return *text ? leading_number(text + 1) : 0;
}

// "%d.%d.%d" as the version's buffer of ten holds it: nine characters at most.
struct VersionText {
    char text[10] = {};
};

constexpr VersionText make_version(const char* revision, int feature, int level) {
    const int numbers[3] = {number_after(revision, ' ') + 1, feature,
                            number_after(revision, '.') - level};
    VersionText v;
    int at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && at < 9) v.text[at++] = '.';
        long long n = numbers[i];
        if (n < 0 && at < 9) v.text[at++] = '-';
        if (n < 0) n = -n;
        char digits[20] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0 && at < 9) v.text[at++] = digits[--count];
    }
    return v;
}

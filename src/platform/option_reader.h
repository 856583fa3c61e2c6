// A command line's options, read one by one by the host's C library: short
// options as a getopt string spells them ("f:l:dm?r"; a leading '+' stops at
// the first operand), and long options (--name, --name=value, --name value).
// The reader prints nothing: what it refuses, the program names itself.
#pragma once

namespace host {

struct LongOption {
    const char* name;  // without its "--"; the entry with a null name ends a list
    bool value;        // the option takes a value
    int key;           // what OptionReader::next gives for it
};

// One reader at a time: the C library keeps the place of its scan in the
// process. A new reader starts a new scan.
class OptionReader {
public:
    OptionReader(int argc, char** argv, const char* shorts, const LongOption* longs = nullptr);

    // The next option: a short option's character or a long option's key;
    // '?' for an option it does not know or one without its value; -1 once
    // the options end.
    int next();
    // The value of the option next() gave last, or null.
    const char* value() const { return value_; }
    // What next() refused last: the short option's character or the long
    // option's key; 0 for a long option it does not know.
    int refused() const { return refused_; }
    // The index in argv of the first argument not read as an option.
    int index() const { return index_; }

private:
    int argc_;
    char** argv_;
    const char* shorts_;
    const LongOption* longs_;
    const char* value_ = nullptr;
    int refused_ = 0;
    int index_ = 1;
};

}  // namespace host

#pragma once

#include "streams/TypedBinaryStream.h"

#include <cstdint>
#include <string>
#include <vector>

// The contact card of a person, in the same versioned binary form wherever it is
// stored or sent: a version byte (3), then records of 1-byte type, 16-bit length
// and body. Readers pass over record types they do not know.
class ContactData {
public:
    static constexpr uint8_t kVersion = 3;
    // The reader takes no longer text; the writer refuses one.
    static constexpr size_t kMaxTextLength = 1024;
    // A record length is 16 bits.
    static constexpr size_t kMaxPictureLength = 65535;

    enum RecordType : uint8_t {
        RecordFirstText = 1,
        RecordName = 2,
        RecordEmail = 3,
        RecordPhone = 4,
        RecordPicture = 5,
    };

    class Field {
    public:
        Field() = default;
        explicit Field(uint8_t kind) : mKind(kind) {}
        virtual ~Field() = default;
        Field(const Field&) = default;
        Field& operator=(const Field&) = default;

        virtual void clear() { mKind = 0; }
        uint8_t getKind() const { return mKind; }
        void setKind(uint8_t kind) { mKind = kind; }

    protected:
        uint8_t mKind = 0;
    };

    class StringField : public Field {
    public:
        StringField() = default;
        StringField(uint8_t kind, const std::string& text) : Field(kind), mText(text) {}
        void clear() override
        {
            Field::clear();
            mText.clear();
        }
        const std::string& getText() const { return mText; }
        void setText(const std::string& text) { mText = text; }
        bool operator==(const StringField& o) const { return mKind == o.mKind && mText == o.mText; }

    protected:
        std::string mText;
    };

    class EmailField : public StringField {
    public:
        using StringField::StringField;
    };

    class PhoneField : public Field {
    public:
        PhoneField() = default;
        PhoneField(uint8_t kind, uint8_t secondKind, const std::string& text)
            : Field(kind), mSecondKind(secondKind), mText(text)
        {
        }
        void clear() override
        {
            Field::clear();
            mSecondKind = 0;
            mText.clear();
        }
        uint8_t getSecondKind() const { return mSecondKind; }
        void setSecondKind(uint8_t kind) { mSecondKind = kind; }
        const std::string& getText() const { return mText; }
        void setText(const std::string& text) { mText = text; }
        bool operator==(const PhoneField& o) const
        {
            return mKind == o.mKind && mSecondKind == o.mSecondKind && mText == o.mText;
        }

    private:
        uint8_t mSecondKind = 0;
        std::string mText;
    };

    ContactData() = default;

    const std::string& getFirstText() const { return mFirstText; }
    void setFirstText(const std::string& text) { mFirstText = text; }
    const StringField& getName() const { return mName; }
    StringField& getName() { return mName; }
    const std::vector<EmailField>& getEmails() const { return mEmails; }
    std::vector<EmailField>& getEmails() { return mEmails; }
    const std::vector<PhoneField>& getPhones() const { return mPhones; }
    std::vector<PhoneField>& getPhones() { return mPhones; }
    const std::vector<uint8_t>& getPicture() const { return mPicture; }
    void setPicture(const std::vector<uint8_t>& picture) { mPicture = picture; }

    // Writes the serialised form. False, with nothing written, when a text is
    // longer than the reader takes or the picture does not fit a record.
    bool write(TypedBinaryStream& stream) const;
    // The serialised form as bytes; empty when write() refuses the card.
    std::vector<uint8_t> toBytes() const;
    // A copy that write() takes: every text cut to the reader's limit (at a
    // character boundary), a picture that does not fit a record dropped.
    ContactData storable() const;
    // Whether write() takes the card as it is.
    bool isWritable() const;

    // Reads a serialised card into this one: both lists are emptied first; the
    // first text, the name and the picture are replaced only by records that are
    // present. A malformed card (truncated record, over-long text, no version
    // byte) is refused: false, logged, and this card is left as it was.
    bool read(const std::vector<uint8_t>& bytes);
    bool read(const uint8_t* data, size_t size);
    // The reading loop over the next total bytes of the stream; false on a
    // malformed card, with this card then partly filled.
    bool readRecords(TypedBinaryStream& stream, int64_t total);

    bool operator==(const ContactData& o) const;
    bool operator!=(const ContactData& o) const { return !(*this == o); }

private:
    bool readRecord(uint8_t type, const uint8_t* body, size_t size);

    std::string mFirstText;
    StringField mName;
    std::vector<EmailField> mEmails;
    std::vector<PhoneField> mPhones;
    std::vector<uint8_t> mPicture;
};

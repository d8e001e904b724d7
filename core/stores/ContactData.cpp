#include "stores/ContactData.h"

#include "log/LogPrint.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <cstring>

namespace {

void writeRecordHeader(TypedBinaryStream& s, uint8_t type, size_t length)
{
    s.writeUInt8(type);
    s.writeUInt16BE(uint16_t(length));
}

// The longest head of the text within the limit that does not end inside a
// UTF-8 sequence.
std::string clipText(const std::string& text)
{
    if (text.size() <= ContactData::kMaxTextLength)
        return text;
    size_t end = ContactData::kMaxTextLength;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Reads bytes the caller keeps, in place: a card is parsed without copying it.
class ByteViewStream : public TypedBinaryStream {
public:
    ByteViewStream(const uint8_t* data, size_t size) : mpData(data), mSize(data ? size : 0) {}

    bool canRead(int32_t n) override { return n >= 0 && size_t(n) <= mSize - mPos; }
    bool setReadPos(int64_t pos) override
    {
        if (pos < 0 || size_t(pos) > mSize)
            return false;
        mPos = size_t(pos);
        return true;
    }
    bool setWritePos(int64_t) override { return false; }
    bool read(void* buffer, int32_t n) override
    {
        if (!canRead(n))
            return false;
        if (n > 0)
            std::memcpy(buffer, mpData + mPos, size_t(n));
        mPos += size_t(n);
        return true;
    }
    bool write(const void*, int32_t) override { return false; }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mPos = 0;
};

} // namespace

bool ContactData::isWritable() const
{
    auto tooLong = [](const std::string& text) { return text.size() > kMaxTextLength; };
    bool refused = tooLong(mFirstText) || tooLong(mName.getText()) || mPicture.size() > kMaxPictureLength;
    for (const EmailField& e : mEmails)
        refused = refused || tooLong(e.getText());
    for (const PhoneField& p : mPhones)
        refused = refused || tooLong(p.getText());
    return !refused;
}

ContactData ContactData::storable() const
{
    ContactData card(*this);
    card.mFirstText = clipText(mFirstText);
    card.mName.setText(clipText(mName.getText()));
    for (EmailField& e : card.mEmails)
        e.setText(clipText(e.getText()));
    for (PhoneField& p : card.mPhones)
        p.setText(clipText(p.getText()));
    if (card.mPicture.size() > kMaxPictureLength)
        card.mPicture.clear();
    return card;
}

bool ContactData::write(TypedBinaryStream& s) const
{
    if (!isWritable()) {
        LogPrint::log("ContactData: write: text or picture too long, card refused");
        return false;
    }

    bool ok = s.writeUInt8(kVersion);
    if (!mFirstText.empty()) {
        writeRecordHeader(s, RecordFirstText, mFirstText.size() + 2);
        ok = s.writeString(mFirstText) && ok;
    }
    if (!mName.getText().empty()) {
        writeRecordHeader(s, RecordName, mName.getText().size() + 3);
        s.writeUInt8(mName.getKind());
        ok = s.writeString(mName.getText()) && ok;
    }
    for (const EmailField& e : mEmails) {
        if (e.getText().empty())
            continue;
        writeRecordHeader(s, RecordEmail, e.getText().size() + 3);
        s.writeUInt8(e.getKind());
        ok = s.writeString(e.getText()) && ok;
    }
    for (const PhoneField& p : mPhones) {
        if (p.getText().empty())
            continue;
        writeRecordHeader(s, RecordPhone, p.getText().size() + 4);
        s.writeUInt8(p.getKind());
        s.writeUInt8(p.getSecondKind());
        ok = s.writeString(p.getText()) && ok;
    }
    if (!mPicture.empty()) {
        writeRecordHeader(s, RecordPicture, mPicture.size());
        ok = s.write(mPicture.data(), int32_t(mPicture.size())) && ok;
    }
    return ok;
}

std::vector<uint8_t> ContactData::toBytes() const
{
    std::vector<uint8_t> bytes;
    TypedBinaryMemoryStream s(&bytes, true);
    if (!write(s))
        bytes.clear();
    return bytes;
}

bool ContactData::read(const std::vector<uint8_t>& bytes)
{
    return read(bytes.data(), bytes.size());
}

bool ContactData::read(const uint8_t* data, size_t size)
{
    if (!data)
        size = 0;
    ContactData card(*this);
    card.mEmails.clear();
    card.mPhones.clear();
    ByteViewStream s(data, size);
    if (!card.readRecords(s, int64_t(size))) {
        LogPrint::log("ContactData: read: malformed card of %i bytes refused", int(size));
        return false;
    }
    *this = std::move(card);
    return true;
}

bool ContactData::readRecords(TypedBinaryStream& s, int64_t total)
{
    // The version is not examined: later versions keep the record layout.
    if (total < 1 || !s.canRead(1))
        return false;
    s.readUInt8();
    int64_t p = 1;
    std::vector<uint8_t> body;
    while (p < total) {
        if (total - p < 3 || !s.canRead(3))
            return false;
        uint8_t type = s.readUInt8();
        uint16_t length = s.readUInt16BE();
        if (total - p - 3 < length || !s.canRead(length))
            return false;
        body.resize(length);
        if (length > 0 && !s.read(body.data(), length))
            return false;
        // Each record is read from its own body, so one whose length disagrees
        // with its contents cannot shift the records behind it.
        if (!readRecord(type, body.data(), body.size()))
            return false;
        p += 3 + int64_t(length);
    }
    return true;
}

bool ContactData::readRecord(uint8_t type, const uint8_t* body, size_t size)
{
    ByteViewStream s(body, size);
    // Bytes after the fields a record is known to hold are left for newer writers.
    size_t header = 0;
    switch (type) {
    case RecordFirstText:
        header = 2;
        break;
    case RecordName:
    case RecordEmail:
        header = 3;
        break;
    case RecordPhone:
        header = 4;
        break;
    case RecordPicture:
        mPicture.assign(body, body + size);
        return true;
    default:
        return true;
    }
    if (size < header)
        return false;
    try {
        switch (type) {
        case RecordFirstText:
            mFirstText = s.readString(int32_t(kMaxTextLength));
            break;
        case RecordName: {
            uint8_t kind = s.readUInt8();
            std::string text = s.readString(int32_t(kMaxTextLength));
            mName = StringField(kind, text);
            break;
        }
        case RecordEmail: {
            uint8_t kind = s.readUInt8();
            std::string text = s.readString(int32_t(kMaxTextLength));
            mEmails.emplace_back(kind, text);
            break;
        }
        case RecordPhone: {
            uint8_t kind = s.readUInt8();
            uint8_t secondKind = s.readUInt8();
            std::string text = s.readString(int32_t(kMaxTextLength));
            mPhones.emplace_back(kind, secondKind, text);
            break;
        }
        }
    } catch (const char* e) {
        LogPrint::log("ContactData: read: record %i: %s", int(type), e);
        return false;
    }
    return true;
}

bool ContactData::operator==(const ContactData& o) const
{
    return mFirstText == o.mFirstText && mName == o.mName && mEmails == o.mEmails && mPhones == o.mPhones &&
           mPicture == o.mPicture;
}

// Reading a network file's text, plain or gzip.
//
// The file's own bytes are read in large blocks (a multiple of 8, so that
// every block starts on a word of the fingerprint). A gzip file is inflated
// with zlib's inflate on a gzip wrapper; when a member ends and bytes
// follow, they must start another member (the magic bytes 1f 8b), which is
// inflated after it. A file that does not start like gzip is `notgzip`, a
// stream that zlib refuses `corrupt`, and a file that ends inside a member
// `truncated`.
#include "network/gzipinput.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "network/matrixrows.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

constexpr std::size_t RAWBLOCK = 1 << 20;

}  // namespace

struct TextSource::Inflater {
    z_stream stream{};
    bool started = false;     // inflateInit2 succeeded
    bool inmember = false;    // a member is begun and not ended
    bool anymember = false;   // a member has been begun
    int members = 0;          // members begun (counted up to 2)
    ~Inflater() {
        if (started) inflateEnd(&stream);
    }
};

TextSource::TextSource(const std::string& path, bool gzip) {
    if (isdirectory(path)) return;
    file_ = openfile(path, "rb");
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    raw_.resize(RAWBLOCK);
    if (gzip) {
        inflater_ = std::make_unique<Inflater>();
        // 16 + window bits: the gzip wrapper, header and trailer checked.
        inflater_->started = inflateInit2(&inflater_->stream, 16 + MAX_WBITS) == Z_OK;
    }
}

TextSource::~TextSource() {
    if (file_ != nullptr) std::fclose(file_);
}

bool TextSource::fill() {
    if (fileend_ || failed_) return false;
    const std::size_t got = std::fread(raw_.data(), 1, raw_.size(), file_);
    if (got < raw_.size()) {
        if (std::ferror(file_)) failed_ = true;
        fileend_ = true;
    }
    sum_ += wordsum(raw_.data(), static_cast<std::int64_t>(got), hashed_);
    hashed_ += static_cast<std::int64_t>(got);
    rawstart_ = 0;
    rawend_ = got;
    return got > 0;
}

FileFingerprint TextSource::fingerprint() const { return fingerprintfrom(sum_, hashed_); }

TextStatus TextSource::read(std::vector<char>& text, std::size_t want) {
    if (file_ == nullptr || failed_) return TextStatus::unreadable;
    if (!inflater_) {
        const std::size_t before = text.size();
        while (text.size() - before < want) {
            if (rawstart_ == rawend_ && !fill()) break;
            const std::size_t take = std::min(rawend_ - rawstart_, want - (text.size() - before));
            text.insert(text.end(), raw_.data() + rawstart_, raw_.data() + rawstart_ + take);
            rawstart_ += take;
        }
        if (failed_) return TextStatus::unreadable;
        return rawstart_ == rawend_ && fileend_ ? TextStatus::end : TextStatus::more;
    }
    Inflater& z = *inflater_;
    if (!z.started) throw std::bad_alloc();
    const std::size_t before = text.size();
    text.resize(before + want);
    z.stream.next_out = reinterpret_cast<Bytef*>(text.data() + before);
    z.stream.avail_out = static_cast<uInt>(want);
    TextStatus status = TextStatus::more;
    while (z.stream.avail_out > 0) {
        if (rawstart_ == rawend_ && !fill()) {
            if (failed_) status = TextStatus::unreadable;
            else if (!z.anymember) status = TextStatus::notgzip;
            else if (!z.inmember) status = TextStatus::end;
            if (failed_ || !z.inmember) break;
            // The file has ended inside a member: zlib may still hold
            // output, a fault or the member's end from the input it has.
            z.stream.avail_in = 0;
            const uInt room = z.stream.avail_out;
            const int result = inflate(&z.stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                z.inmember = false;
                continue;
            }
            if (result == Z_MEM_ERROR) throw std::bad_alloc();
            if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
                status = TextStatus::corrupt;
                break;
            }
            if (z.stream.avail_out < room) continue;
            status = TextStatus::truncated;
            break;
        }
        if (!z.inmember) {
            // A member starts here: its first byte must be gzip's. The
            // second is checked by zlib once it has it.
            if (static_cast<unsigned char>(raw_[rawstart_]) != 0x1f) {
                status = z.anymember ? TextStatus::corrupt : TextStatus::notgzip;
                break;
            }
            if (z.anymember && inflateReset(&z.stream) != Z_OK) {
                status = TextStatus::corrupt;
                break;
            }
            z.inmember = z.anymember = true;
            z.members = std::min(z.members + 1, 2);
        }
        z.stream.next_in = reinterpret_cast<Bytef*>(raw_.data() + rawstart_);
        z.stream.avail_in = static_cast<uInt>(rawend_ - rawstart_);
        const int result = inflate(&z.stream, Z_NO_FLUSH);
        rawstart_ = rawend_ - z.stream.avail_in;
        if (result == Z_STREAM_END) {
            z.inmember = false;
        } else if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
            // A first member refused in its header: the file is no gzip.
            const bool header = z.members == 1 && z.stream.total_out == 0 && z.stream.total_in < 10;
            status = header ? TextStatus::notgzip : TextStatus::corrupt;
            break;
        }
    }
    text.resize(text.size() - z.stream.avail_out);
    if (status == TextStatus::more && !z.inmember && rawstart_ == rawend_ && fileend_) status = TextStatus::end;
    return status;
}

}  // namespace ringflow

// Reading a network file's text, plain or gzip.
//
// The file's own bytes are read in large blocks (a multiple of 8, so that
// every block starts on a word of the fingerprint). A gzip file is inflated
// with zlib's inflate on a gzip wrapper; when a member ends and bytes
// follow, they must start another member (the magic bytes 1f 8b), which is
// inflated after it. A file that does not start like gzip is `notgzip`, a
// stream that zlib refuses `corrupt`, and a file that ends inside a member
// `truncated`.
//
// Inflating on several threads: the file's bytes are cut into pieces where
// a member seems to start (its magic bytes and a flag byte zlib accepts, at
// least PIECE bytes after the last cut; at most BLINDCUT bytes without one,
// cut anywhere), and each piece is inflated on its own by one of the
// threads, member after member, while the reading thread reads ahead. A
// piece counts as inflated whole only when it starts a member and its last
// member ends exactly at its end: a cut inside a member makes the piece
// before it run out and the piece after it fail. The pieces are then taken
// in order. While the inflater between them is between members, a piece
// inflated whole gives its text; any other piece (a failed guess, a member
// longer than a piece, a fault, the end of a truncated file) is inflated
// by the reading thread after the piece before it, as without threads, so
// that the text and the fault that stops it are the same either way.
#include "network/gzipinput.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "network/matrixrows.h"
#include "platform/platform.h"

namespace ringflow {

namespace {

constexpr std::size_t RAWBLOCK = 1 << 20;
constexpr std::size_t PIECE = 2 << 20;
constexpr std::size_t BLINDCUT = 16 << 20;
constexpr std::size_t PIECETEXT = 32 << 20;  // text of a piece inflated ahead, at most

// Whether a member seems to start at `p`: gzip's magic bytes, deflate, and
// no flag bit that zlib refuses.
bool memberstart(const unsigned char* p) { return p[0] == 0x1f && p[1] == 0x8b && p[2] == 8 && (p[3] & 0xe0) == 0; }

// A zlib inflater for gzip members, ended when it goes out of scope.
struct MemberInflater {
    z_stream stream{};
    bool started = false;
    MemberInflater() { started = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK; }
    ~MemberInflater() {
        if (started) inflateEnd(&stream);
    }
    MemberInflater(const MemberInflater&) = delete;
    MemberInflater& operator=(const MemberInflater&) = delete;
};

// Inflates `raw`, member after member, into `text`; true when every member
// ends and the last one exactly at the end of `raw`. Gives up (false) once
// `dropped` is set or the text would pass PIECETEXT.
bool inflatewhole(const std::vector<char>& raw, std::vector<char>& text, const std::atomic<bool>& dropped) {
    MemberInflater z;
    if (!z.started) return false;
    std::size_t at = 0;
    while (at < raw.size()) {
        if (static_cast<unsigned char>(raw[at]) != 0x1f || inflateReset(&z.stream) != Z_OK) return false;
        z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + at));
        z.stream.avail_in = static_cast<uInt>(raw.size() - at);
        for (;;) {
            if (dropped.load(std::memory_order_relaxed)) return false;
            const std::size_t had = text.size();
            const std::size_t room = std::min<std::size_t>(RAWBLOCK, PIECETEXT - had);
            if (room == 0) return false;
            text.resize(had + room);
            z.stream.next_out = reinterpret_cast<Bytef*>(text.data() + had);
            z.stream.avail_out = static_cast<uInt>(room);
            const int result = inflate(&z.stream, Z_NO_FLUSH);
            text.resize(text.size() - z.stream.avail_out);
            if (result == Z_STREAM_END) break;
            if (result != Z_OK || (z.stream.avail_in == 0 && z.stream.avail_out > 0)) return false;
        }
        at = raw.size() - z.stream.avail_in;
    }
    return true;
}

}  // namespace

// A piece of a gzip file's bytes and, once inflated, its text.
struct TextSource::Piece {
    std::vector<char> raw, text;
    bool started = false, done = false, whole = false;
    std::atomic<bool> dropped{false};
};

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

TextSource::TextSource(const std::string& path, bool gzip, int inflaters)
    : rawroom_(BLINDCUT + 2 * RAWBLOCK), textroom_(PIECETEXT) {
    if (isdirectory(path)) return;
    file_ = openfile(path, "rb");
    if (file_ == nullptr) return;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    filebytes_ = openfilesize(file_);
    if (!seekfile(file_, 0)) failed_ = true;
    raw_.resize(RAWBLOCK);
    if (gzip) {
        inflater_ = std::make_unique<Inflater>();
        // 16 + window bits: the gzip wrapper, header and trailer checked.
        inflater_->started = inflateInit2(&inflater_->stream, 16 + MAX_WBITS) == Z_OK;
        if (inflaters > 1) {
            // A small file has no more pieces than PIECE bytes each give,
            // and its buffers no more room than the file's bytes (its text:
            // 16 times them), which a buffer outgrows when it must: room
            // reserved counts as committed memory on Windows, used or not.
            if (filebytes_ >= 0) {
                const auto bytes = static_cast<std::uint64_t>(filebytes_);
                inflaters = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(inflaters), bytes / PIECE + 1));
                rawroom_ = static_cast<std::size_t>(std::min<std::uint64_t>(rawroom_, bytes + RAWBLOCK));
                textroom_ = static_cast<std::size_t>(std::min<std::uint64_t>(textroom_, 16 * bytes + RAWBLOCK));
            }
            raw_.reserve(rawroom_);
            uncut_.reserve(rawroom_);
            try {
                for (int t = 0; t < inflaters; ++t) threads_.emplace_back([this] { inflatepieces(); });
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    stopping_ = true;
                }
                changed_.notify_all();
                for (std::thread& t : threads_) t.join();
                throw;
            }
        }
    }
}

TextSource::~TextSource() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const std::shared_ptr<Piece>& p : pieces_) p->dropped = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    if (file_ != nullptr) std::fclose(file_);
}

void TextSource::inflatepieces() {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] {
                if (stopping_) return true;
                for (const std::shared_ptr<Piece>& p : pieces_)
                    if (!p->started) return true;
                return false;
            });
            if (stopping_) return;
            for (const std::shared_ptr<Piece>& p : pieces_)
                if (!p->started) {
                    piece = p;
                    break;
                }
            piece->started = true;
            if (!sparetext_.empty()) {
                piece->text = std::move(sparetext_.back());
                sparetext_.pop_back();
                piece->text.clear();
            }
        }
        bool whole = false;
        try {
            if (piece->text.capacity() < textroom_) piece->text.reserve(textroom_);
            whole = inflatewhole(piece->raw, piece->text, piece->dropped);
        } catch (const std::bad_alloc&) {
            whole = false;  // the reading thread inflates it, and meets the shortage itself
        }
        if (!whole) piece->text.clear();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            piece->whole = whole;
            piece->done = true;
        }
        changed_.notify_all();
    }
}

bool TextSource::readblock(std::vector<char>& into) {
    const std::size_t had = into.size();
    into.resize(had + RAWBLOCK);
    const std::size_t got = std::fread(into.data() + had, 1, RAWBLOCK, file_);
    into.resize(had + got);
    if (got < RAWBLOCK) {
        if (std::ferror(file_)) readfailed_ = true;
        cutall_ = true;
    }
    sum_ += wordsum(into.data() + had, static_cast<std::int64_t>(got), hashed_);
    hashed_ += static_cast<std::int64_t>(got);
    return got > 0;
}

void TextSource::topup() {
    const std::size_t limit = threads_.size() + 2;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pieces_.size() >= limit || (cutall_ && uncut_.empty())) return;
        }
        // The first place at least PIECE bytes on where a member seems to start.
        std::size_t cut = 0;
        std::size_t searched = PIECE;
        for (;;) {
            const auto* const bytes = reinterpret_cast<const unsigned char*>(uncut_.data());
            for (std::size_t at = searched; at + 4 <= uncut_.size() && cut == 0; ++at)
                if (memberstart(bytes + at)) cut = at;
            if (cut != 0) break;
            if (uncut_.size() >= 3) searched = std::max(searched, uncut_.size() - 3);
            if (cutall_ || uncut_.size() >= BLINDCUT) {
                cut = uncut_.size();
                break;
            }
            readblock(uncut_);
        }
        auto piece = std::make_shared<Piece>();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spareraw_.empty()) {
                piece->raw = std::move(spareraw_.back());
                spareraw_.pop_back();
            }
        }
        if (piece->raw.capacity() < rawroom_) piece->raw.reserve(rawroom_);
        piece->raw.assign(uncut_.begin(), uncut_.begin() + static_cast<std::ptrdiff_t>(cut));
        uncut_.erase(uncut_.begin(), uncut_.begin() + static_cast<std::ptrdiff_t>(cut));
        if (piece->raw.empty()) continue;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        changed_.notify_all();
    }
}

bool TextSource::takepiece(std::shared_ptr<Piece>& piece) {
    topup();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    piece->dropped = true;
    return true;
}

bool TextSource::nextinflated() {
    topup();
    std::unique_lock<std::mutex> lock(mutex_);
    if (pieces_.empty()) return false;
    const std::shared_ptr<Piece> piece = pieces_.front();
    changed_.wait(lock, [&] { return piece->done; });
    if (!piece->whole) return false;
    pieces_.pop_front();
    inflated_.swap(piece->text);
    inflatedat_ = 0;
    spare(*piece);
    return true;
}

void TextSource::spare(Piece& piece) {
    // The buffers of a piece done with go to the next pieces, and none
    // grows past the room it was given: buffers freed and allocated again
    // while the text is read would make the allocator keep the memory that
    // the parsing threads give back later, rather than return it.
    sparetext_.push_back(std::move(piece.text));
    spareraw_.push_back(std::move(piece.raw));
}

bool TextSource::fill() {
    if (fileend_ || failed_) return false;
    if (!threads_.empty()) {
        // The next piece's bytes, to be inflated here.
        std::shared_ptr<Piece> piece;
        if (!takepiece(piece)) {
            fileend_ = true;
            failed_ = readfailed_;
            return false;
        }
        raw_.assign(piece->raw.begin(), piece->raw.end());  // its thread may still be reading it
        const std::lock_guard<std::mutex> lock(mutex_);
        if (piece->done) spare(*piece);
        rawstart_ = 0;
        rawend_ = raw_.size();
        return true;
    }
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

std::int64_t TextSource::filebytes() const { return filebytes_; }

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
        if (inflatedat_ < inflated_.size()) {
            const std::size_t take = std::min<std::size_t>(z.stream.avail_out, inflated_.size() - inflatedat_);
            std::memcpy(z.stream.next_out, inflated_.data() + inflatedat_, take);
            z.stream.next_out += take;
            z.stream.avail_out -= static_cast<uInt>(take);
            inflatedat_ += take;
            continue;
        }
        if (!threads_.empty() && rawstart_ == rawend_ && !z.inmember && nextinflated()) {
            z.anymember = true;  // later members are no longer the file's first
            z.members = 2;
            continue;
        }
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
    if (status == TextStatus::more && !z.inmember && rawstart_ == rawend_ && fileend_ && inflatedat_ == inflated_.size())
        status = TextStatus::end;
    return status;
}

}  // namespace ringflow

// Bounds the memory that decoding takes at once. Every decode reserves the
// pixels of the picture it makes before taking any pixel memory, and holds
// them until the picture's full-size planes are gone (released, or replaced
// by smaller ones in a resize). A decode that does not fit beside those in
// flight waits; one larger than the whole budget waits until it is alone.
// Pictures that fit decode at once, in parallel, as without a budget.
//
// Also the decoders' way of noticing a shutdown: waits and long decodes end
// early once exit is requested (bExit).
//
// Thread-safe.
#pragma once

namespace decode_budget {

// Pixels of decoded pictures in flight at most: one picture of the largest
// size the loaders accept (Image::Max_Load_Pixels), three bytes each.
inline constexpr long long kPixelsInFlight = 64LL * 1024 * 1024;
// Longest wait for room; a decode that waits longer fails as out of memory
// (it cannot wait for a picture whose owner waits for it in turn).
inline constexpr int kWaitSeconds = 20;

// One decode's share; moves, does not copy.
class Reservation {
public:
    Reservation() = default;
    ~Reservation() { release(); }
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Waits until pixels fit, then holds them (any earlier share is given
    // back first). False, holding nothing, when exit was requested or the
    // wait passed kWaitSeconds.
    bool acquire(long long pixels);
    // Gives back all but pixels of the share (for a picture made smaller).
    void shrinkTo(long long pixels);
    void release();
    long long pixels() const { return m_pixels; }

private:
    long long m_pixels = 0;
};

// Whether the program is shutting down: decoders stop at the next row.
bool cancelled();

long long pixelsInFlight();
// Tests only: another budget (0 puts back kPixelsInFlight) and wait limit.
void setBudgetForTesting(long long pixels, int waitSeconds = kWaitSeconds);

} // namespace decode_budget

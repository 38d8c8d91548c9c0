#pragma once

namespace lumavera
{

/** Weight index of the embedded faces. Any other integer is accepted too:
    2 and above mean bold, anything else below 1 means regular. */
struct FontWeight
{
    enum : int
    {
        regular = 0,
        medium = 1,
        bold = 2
    };
};

} // namespace lumavera

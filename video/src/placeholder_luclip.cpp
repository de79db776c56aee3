// Placeholder until the AVI library lands.
namespace luclip_placeholder { int unused = 0; }

// Lets a library of a subsystem that has no sources yet still be built.

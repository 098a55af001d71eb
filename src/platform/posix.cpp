// The POSIX build of the platform layer.

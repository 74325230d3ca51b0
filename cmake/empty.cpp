// Keeps a library valid while its folder holds headers only.

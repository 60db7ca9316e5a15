// Anchor of the precompiled header shared by the test programs.

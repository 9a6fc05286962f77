// Keeps a module group that has no code yet linkable.

"""The files the package reads and writes: meshes (OBJ with its .mtl
materials, PLY, glTF) and images (PNG natively, the rest through Pillow).

textured_mesh.load_mesh reads a mesh of any of these formats into one
TexturedMesh; the modules beside it are the formats' own readers and
writers. Nothing is imported here, so that a module of one format loads
only what it uses; textured_mesh loads the glTF reader for glTF files only.
"""

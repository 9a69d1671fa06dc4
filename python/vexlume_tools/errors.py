"""The error a user can act on: the command prints its message, not a traceback."""


class UserError(Exception):
    """A problem with the command's inputs or outputs (a missing file, a bad
    OBJ line, mismatched image sizes, ...). str(error) is one line that names
    the file involved."""

// Placeholder translation unit for a target whose sources have not landed yet.

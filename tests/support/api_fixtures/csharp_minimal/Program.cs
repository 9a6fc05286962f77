var builder = WebApplication.CreateBuilder(args);
var app = builder.Build();

app.MapGet("/items", () => Results.Ok(items));

app.Run();

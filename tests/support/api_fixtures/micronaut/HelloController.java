package hello;

@Controller("/hello")
public class HelloController {

    @Get("/{name}")
    public String greet(String name) {
        return "Hello " + name;
    }
}
